/*
 * Wraps a Qt system tray icon that this object owns. The icon's activation signal becomes Click or
 * DblClick. The picture, tooltip, context menu and balloon messages pass straight to the wrapped
 * icon. Whether it shows depends both on the visibility the program asked for and on whether the
 * desktop has a tray.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/QtText.h"

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), FIcon(std::make_unique<QSystemTrayIcon>()) {
  connect(FIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Single and double clicks arrive as separate activation reasons; any other reason, such as
    // the context menu, raises no event here.
    if (reason == QSystemTrayIcon::Trigger) Click();
    if (reason == QSystemTrayIcon::DoubleClick) DblClick();
  });
}

TTrayIcon::~TTrayIcon() { FIcon->hide(); }

void TTrayIcon::SetIcon(const QByteArray& png) { FIcon->setIcon(QIcon(DecodePicture(png))); }
void TTrayIcon::SetIcon(const QIcon& icon) { FIcon->setIcon(icon); }
std::u16string TTrayIcon::Hint() const { return FromQString(FIcon->toolTip()); }
void TTrayIcon::SetHint(const std::u16string& hint) { FIcon->setToolTip(ToQString(hint)); }

void TTrayIcon::SetVisible(bool visible) {
  // The request is stored even when no tray exists, so Visible reports what the program asked for
  // rather than what is on screen.
  FVisible = visible;
  if (visible && Available())
    FIcon->show();
  else
    FIcon->hide();
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
  FMenu = menu;
  FIcon->setContextMenu(menu);
}

void TTrayIcon::ShowBalloonHint(const std::u16string& title, const std::u16string& text) {
  if (Available() && FIcon->supportsMessages()) FIcon->showMessage(ToQString(title), ToQString(text));
}
