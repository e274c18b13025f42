/*
 * Checks the key made from each spelling of a reference, then takes one store through its life:
 * empty, one value, a second value with the same last part, and cleared. The steps of the second
 * test build on each other, since each expects the values and the found flag left by the steps
 * before.
 */
#include "engine/sql/form_references.h"

#include <gtest/gtest.h>

#include "automation/text.h"

namespace sql {
namespace {

using rt::U;

TEST(FormReferences, Normalisation) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"[Forms]![Orders]![Customer ID]", "FORMS!ORDERS!CUSTOMER ID"},
      {"Forms.Orders![Customer ID]", "FORMS!ORDERS!CUSTOMER ID"},
      {"Forms.Orders.CustomerID", "FORMS!ORDERS.CUSTOMERID"},
      {"[Parent].[ID]", "PARENT!ID"},
      {"form.ID", "FORM!ID"},
      {"  [Enter Year] ", "ENTER YEAR"},
      {"[Platform].[Name]", "PLATFORM!NAME"},
      {" [ ] ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeFormReference(U(c.text)), U(c.key)) << c.text;
}

TEST(FormReferences, StoreAndLookups) {
  ReferenceStore store;
  // Starts true so that the failed lookup has to reset it.
  bool found = true;
  EXPECT_TRUE(store.ResolveFormReference(u"[TempVars]![UserName]", found).isEmpty());
  EXPECT_FALSE(found);
  EXPECT_TRUE(store.IsUnresolvedParameterReference(u"[TempVars]![UserName]"));
  EXPECT_TRUE(store.IsUnresolvedParameterReference(u"Parent!ID"));
  // Nothing is stored yet, but a plain name lacks the form, parent or TempVars prefix, and " [] "
  // gives an empty key.
  EXPECT_FALSE(store.IsUnresolvedParameterReference(u"[Enter Year]"));
  EXPECT_FALSE(store.IsUnresolvedParameterReference(u" [] "));

  store.SetReferenceValue(u"[TempVars]![UserName]", rt::Variant(u"ann"));
  EXPECT_TRUE(store.ResolveFormReference(u"tempvars!username", found) == rt::Variant(u"ann"));
  EXPECT_TRUE(found);
  EXPECT_TRUE(store.ResolveFormReference(u"[UserName]", found) == rt::Variant(u"ann"));
  EXPECT_FALSE(store.IsUnresolvedParameterReference(u"[TempVars]![UserName]"));
  // The short key alone resolves another form's control of that name.
  EXPECT_FALSE(store.IsUnresolvedParameterReference(u"[Forms]![Other]![UserName]"));

  // Takes over the short key USERNAME from the TempVars value, whose full key still gives "ann".
  store.SetReferenceValue(u"[Forms]![B]![UserName]", rt::Variant(int32_t{2}));
  EXPECT_TRUE(store.ResolveFormReference(u"UserName", found) == rt::Variant(int32_t{2}));
  EXPECT_TRUE(store.ResolveFormReference(u"TempVars!UserName", found) == rt::Variant(u"ann"));

  store.ClearReferenceValues();
  EXPECT_TRUE(store.IsUnresolvedParameterReference(u"[TempVars]![UserName]"));
  // The flag is still true from the last lookup, so false shows that the short keys were cleared
  // too.
  store.ResolveFormReference(u"UserName", found);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace sql
