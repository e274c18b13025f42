// Password hashes, salts, Base64 and sealed payloads, in process.
#include "core/sealed_payload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/pipe_test_support.h"
#include "automation/text.h"
#include "core/base64.h"
#include "core/password_hash.h"
#include "core/security_settings.h"
#include "sys/crypto.h"
#include "sys/shape_test_util.h"
#include "sys/test_util.h"

namespace core {
namespace {

using sys::testing::ScopedEnv;

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// Settings of a private installation: its own config folder and key.
class Installation : public ::testing::Test {
 protected:
  app::test::TempFolder folder_;
  ScopedEnv appData_{"APPDATA", folder_.path().c_str()};
  ScopedEnv localAppData_{"LOCALAPPDATA", folder_.path().c_str()};
  ScopedEnv key_{kRuntimeKeyVariable, "QD-TS-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"};
  ScopedEnv pepper_{kPepperVariable, nullptr};
  // The log path is cached per process: earlier tests may have fixed another.
  void SetUp() override { app::ResetCachedLogPath(); }
  void TearDown() override { app::ResetCachedLogPath(); }
};

TEST_F(Installation, Sha256HexFollowsTheStandardVectorsOverUtf8) {
  EXPECT_EQ(Utf8(Sha256Hex(u"")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Utf8(Sha256Hex(u"abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Utf8(Sha256Hex(u"\u00e9")), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");  // the bytes C3 A9
}

TEST_F(Installation, PasswordHashesAreSaltedPepperedAndDeterministic) {
  const std::u16string salt = NewSalt();
  EXPECT_TRUE(sys::testing::HasShape(Utf8(salt), std::string(24, 'x')));
  EXPECT_NE(NewSalt(), salt);
  const std::u16string h = HashPassword(u"secret", salt);
  EXPECT_TRUE(sys::testing::HasShape(Utf8(h), "scrypt$ln=14,r=8,p=1$" + std::string(64, 'x'))) << Utf8(h);
  EXPECT_EQ(HashPassword(u"secret", salt), h);
  EXPECT_NE(HashPassword(u"Secret", salt), h);
  EXPECT_NE(HashPassword(u"secret ", salt), h);
  EXPECT_NE(HashPassword(u"secret", NewSalt()), h);

  // The stored forms are fixed: scrypt of pepper + password under the salt
  // (N = 2^14, r = 8, p = 1, 32 bytes), and the older SHA-256 of salt +
  // pepper + password then 500 rounds over salt ":" round ":" digest, both
  // with the installation's default pepper.
  const std::u16string zeros(24, u'0');
  EXPECT_EQ(HashPassword(u"pw", zeros),
            u"scrypt$ln=14,r=8,p=1$870663f8f2141791b0c4736dc29f856af7b30c3f336d880819c7f60f5c9a1559");
  std::u16string expected = Sha256Hex(zeros + u"Qd7#kpw");
  for (int i = 1; i <= 500; ++i) expected = Sha256Hex(zeros + u":" + rt::U(std::to_string(i)) + u":" + expected);
  EXPECT_EQ(HashPasswordSha256(u"pw", zeros), u"sha256$" + expected);
  {
    ScopedEnv other(kPepperVariable, "other");
    EXPECT_NE(HashPasswordSha256(u"pw", zeros), u"sha256$" + expected);
    EXPECT_FALSE(
        VerifyPassword(u"pw", zeros, u"scrypt$ln=14,r=8,p=1$870663f8f2141791b0c4736dc29f856af7b30c3f336d880819c7f60f5c9a1559"));
  }
}

// Both stored forms verify, by their own parameters; texts of neither form,
// and parameters a hostile file could use to stall a sign-in, never do.
TEST_F(Installation, StoredHashesVerifyInEitherFormAndOnlyTheCurrentOneStays) {
  const std::u16string salt = NewSalt();
  const std::u16string cheap = u"scrypt$ln=4,r=1,p=1$" + std::u16string(64, u'0');
  const std::string cheapRight = [&] {
    // The same recipe at a small cost: what a stored hash of other
    // parameters holds.
    const std::string secret = "Qd7#kpw", saltBytes = Utf8(salt);
    uint8_t out[32];
    sys::Scrypt(secret.data(), secret.size(), saltBytes.data(), saltBytes.size(), 16, 1, 1, out, sizeof out);
    return Utf8(HexDigits(out, sizeof out));
  }();
  struct Case {
    std::u16string stored;
    bool right, current;
  };
  const Case cases[] = {
      {HashPassword(u"pw", salt), true, true},
      {HashPasswordSha256(u"pw", salt), true, false},
      {u"scrypt$ln=4,r=1,p=1$" + rt::U(cheapRight), true, false},
      {HashPassword(u"other", salt), false, true},
      {HashPasswordSha256(u"other", salt), false, false},
      {cheap, false, false},
      {u"", false, false},
      {u"pw", false, false},
      {u"SHA256$" + HashPasswordSha256(u"pw", salt).substr(7), false, false},
      {u"scrypt$ln=21,r=8,p=1$" + std::u16string(64, u'0'), false, false},
      {u"scrypt$ln=15,r=8,p=99$" + std::u16string(64, u'0'), false, false},
      {u"scrypt$ln=15,r=8$" + std::u16string(64, u'0'), false, false},
      {HashPassword(u"pw", salt) + u"0", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPassword(u"pw", salt, c.stored), c.right) << Utf8(c.stored);
    EXPECT_EQ(IsCurrentPasswordHash(c.stored), c.current) << Utf8(c.stored);
  }
  EXPECT_FALSE(VerifyPassword(u"pw", salt, UnmatchablePasswordHash()));
  EXPECT_TRUE(IsCurrentPasswordHash(UnmatchablePasswordHash()));
}

TEST(Base64, Rfc4648VectorsAndRefusals) {
  const char* vectors[][2] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) {
    const std::string plain = v[0];
    EXPECT_EQ(Utf8(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size())), v[1]);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Base64Decode(rt::U(v[1]), bytes), plain.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
  }
  EXPECT_EQ(Base64Encode(nullptr, 0), u"");
  std::vector<uint8_t> bytes;
  for (const char16_t* bad : {u"", u"Zm9", u"Zm9v!A==", u"Zg==Zg==", u"===="}) EXPECT_EQ(Base64Decode(bad, bytes), 0u);
  EXPECT_EQ(Base64CharValue(u'+'), 62);
  EXPECT_EQ(Base64CharValue(u'/'), 63);
  EXPECT_EQ(Base64CharValue(u'-'), -1);
}

TEST_F(Installation, SealedTextsOpenOnlyUnchangedAndUnderTheSameKey) {
  for (const std::u16string& plain : {std::u16string(), std::u16string(32, u'a'), std::u16string(33, u'b'),
                                      std::u16string(u"{\"caption\":\"Gr\u00fc\u00dfe \u65e5\u672c\"}")}) {
    const std::u16string sealed = SealPayload(plain);
    const std::string form = Utf8(sealed);
    EXPECT_TRUE(sys::testing::HasShape(form, "QDENC1:" + std::string(24, 'x') + ":" + std::string(16, 'x') + ":*")) << form;
    EXPECT_EQ(sealed.size(), 49 + 4 * ((Utf8(plain).size() + 2) / 3));
    std::u16string opened = u"junk";
    EXPECT_TRUE(OpenSealedPayload(sealed, opened));
    EXPECT_EQ(opened, plain);
    EXPECT_NE(SealPayload(plain), sealed);  // a new salt each time
  }
  const std::u16string sealed = SealPayload(u"{\"a\":1}");
  std::u16string opened;
  // The marker is recognised in any case.
  std::u16string lower = sealed;
  for (size_t i = 0; i < 6; ++i) lower[i] = rt::LowerChar(lower[i]);
  EXPECT_TRUE(OpenSealedPayload(lower, opened));

  // One changed character of the salt, the tag or the ciphertext breaks it.
  for (size_t at : {size_t{8}, size_t{33}, sealed.size() - 3}) {
    std::u16string changed = sealed;
    changed[at] = changed[at] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(OpenSealedPayload(changed, opened)) << at;
    EXPECT_EQ(opened, u"");
  }
  // Plain text, missing fields and a key of another installation: refused.
  for (const char16_t* text : {u"{\"a\":1}", u"QDENC1:", u"QDENC1:nocolons", u"QDENC1::tag:Zg==", u"QDENC1:salt::Zg=="})
    EXPECT_FALSE(OpenSealedPayload(text, opened)) << Utf8(text);
  ScopedEnv otherKey(kRuntimeKeyVariable, "QD-XX-00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(OpenSealedPayload(sealed, opened));
  EXPECT_NE(app::test::ReadWholeFile(Utf8(app::LogFilePath()))
                .find("[ProtectedRuntime] Integrity MAC verification failed while decrypting protected payload."),
            std::string::npos);
}

TEST_F(Installation, WithoutAConfiguredKeyOneIsMadeOnceAndKeptPrivate) {
  ScopedEnv noKey(kRuntimeKeyVariable, nullptr);
  const std::u16string first = ProtectedRuntimeKey();
  EXPECT_TRUE(sys::testing::HasShape(Utf8(first), "QD-RT-XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"));
  EXPECT_EQ(ProtectedRuntimeKey(), first);
  const std::string stored = folder_.path() + "/QuorindaleStudio/runtime.key";
  struct stat st;
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A key in the settings file takes precedence, as does the environment.
  { std::ofstream(SecuritySettingsPath()) << "passwordPepper = pep01\nruntimeKey=QD-CF-11111111-2222-3333-4444-555555555555\n"; }
  EXPECT_EQ(ProtectedRuntimeKey(), u"QD-CF-11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(PasswordPepper(), u"pep01");
  ScopedEnv envKey(kRuntimeKeyVariable, "from-env");
  EXPECT_EQ(ProtectedRuntimeKey(), u"from-env");
}

}  // namespace
}  // namespace core
