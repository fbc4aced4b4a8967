#pragma once
// Qt's side of the chosen language: the locale that dates, numbers and sizes are written in, and
// the translations of Qt's own dialogs and buttons (file dialogs, message box buttons, context
// menus of edit fields).
//
// The locale comes from the language file ("CODE" of section "language", e.g. "DE"); a file
// without a code keeps the system's locale. Qt's translations are "qtbase_<code>.qm" from Qt's
// translations folder (Debian: qt6-translations-l10n); when they are missing Qt's texts stay
// English and nothing else changes.
#include <QLocale>
#include <QString>

namespace tavrel {

// The locale of the loaded language file.
QLocale LanguageLocale();
// After LoadLanguage: makes LanguageLocale() the default locale (QLocale()), sets the number
// format of the core's %n from it and loads Qt's translations of that language in place of the
// ones loaded before. Returns false when Qt's translations of the language were not found (also
// for English, which needs none).
bool ApplyLanguageToQt();

// A size as the program writes sizes in the chosen language: "80.89 MB" / "80,89 MB".
QString FormatSize(qint64 bytes);
// A whole number with the language's thousands separators.
QString FormatCount(qint64 n);

} // namespace tavrel
