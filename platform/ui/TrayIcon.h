// The program's icon in the desktop's notification area.
//
// Clicks, double clicks and the menu reach the program through OnClick,
// OnDblClick and PopupMenu. A desktop without a tray (and the offscreen
// platform of the tests) shows nothing, and Click, DblClick and the menu's
// items stay callable, so nothing the program reaches only through the
// tray is lost; Available tells which case holds.
#pragma once

#include <QSystemTrayIcon>
#include <memory>
#include <string>

#include "platform/ui/StdCtrls.h"

class TPopupMenu;

class TTrayIcon : public QObject {
 public:
  explicit TTrayIcon(QObject* parent = nullptr);
  ~TTrayIcon() override;

  static bool Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }
  // The picture from PNG bytes.
  void SetIcon(const QByteArray& png);
  void SetIcon(const QIcon& icon);
  std::u16string Hint() const;
  void SetHint(const std::u16string& hint);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  // The menu of a right click; not owned.
  void SetPopupMenu(TPopupMenu* menu);
  TPopupMenu* PopupMenu() const { return FMenu; }
  // A balloon message, when the desktop can show one.
  void ShowBalloonHint(const std::u16string& title, const std::u16string& text);

  void Click() { if (OnClick) OnClick(); }
  void DblClick() { if (OnDblClick) OnDblClick(); }
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

 private:
  std::unique_ptr<QSystemTrayIcon> FIcon;
  TPopupMenu* FMenu = nullptr;
  bool FVisible = false;
};
