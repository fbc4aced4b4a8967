#pragma once
// The program's own pictures, drawn at run time: the application and tray icon, the category
// pictures of the disc tree, and the small pictures of the tool buttons.
#include <QIcon>
#include <QImage>

namespace tavrel {

QIcon AppIcon();
// One picture per fixed category (0..9), 16 x 16; a neutral disc for other indexes.
QIcon CategoryIcon(int category);
// Tool-button pictures by name: "new", "open", "add", "view", "settings", "export", "exit".
QIcon ToolIcon(const QString& name);
// Whether windows can fade (their opacity be set): not on Wayland, whose Qt plugin warns at
// every try.
bool WindowOpacitySupported();

} // namespace tavrel
