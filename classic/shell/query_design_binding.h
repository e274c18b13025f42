// Binds the query designer and the relationships window to the main window:
// the designer draws on DiagramCanvas and QueryGridCanvas, keeps its SQL in
// SqlCommandBox and lists relationships in WorkspaceList, and fills the
// query-design entries of the window's ClassicAreas.
#pragma once

#include <memory>

#include <QPointer>

namespace classic {

class JoinPanel;
class MainForm;
class QueryDesigner;

// Owns the designer; keep it alive as long as the window.
class QueryDesignBinding {
 public:
  explicit QueryDesignBinding(MainForm& form);
  ~QueryDesignBinding();
  QueryDesignBinding(const QueryDesignBinding&) = delete;
  QueryDesignBinding& operator=(const QueryDesignBinding&) = delete;

  QueryDesigner& Designer() { return *designer_; }
  JoinPanel& Panel() { return *panel_; }

 private:
  MainForm& form_;
  QPointer<MainForm> window_{&form_};
  std::unique_ptr<QueryDesigner> designer_;
  std::unique_ptr<JoinPanel> panel_;
};

}  // namespace classic
