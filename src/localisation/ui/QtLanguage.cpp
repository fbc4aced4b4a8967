/*
 * Carries the language file's code over to Qt. It picks a QLocale, makes it the default, updates
 * the widgets that already exist and the core's number format, and swaps Qt's own qtbase
 * translator. The installed translator is kept in a QPointer, so the next call can remove and
 * delete it before loading another. FormatSize and FormatCount read the default locale, so they
 * follow the most recent ApplyLanguageToQt.
 */
#include "localisation/ui/QtLanguage.h"

#include "localisation/Format.h"
#include "localisation/Language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace tavrel {

namespace {

QPointer<QTranslator> qtTranslator_;

} // namespace

QLocale LanguageLocale() {
    // For example, a code of "DE " becomes "de", which gives the German locale.
    const QString code = QString::fromStdString(LanguageCode()).trimmed().toLower();
    if (code.isEmpty())
        return QLocale::system();
    QLocale locale(code);
    // An unknown code gives the "C" locale: keep the system's then.
    if (locale.language() == QLocale::C)
        return QLocale::system();
    return locale;
}

bool ApplyLanguageToQt() {
    const QLocale locale = LanguageLocale();
    // The old short date format is read before the default changes. Only date edits still showing
    // that format are switched; edits with formats of their own keep them.
    const QString oldDateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    QLocale::setDefault(locale);
    // The windows made before: their locale (month names, digits of number boxes) and the date
    // fields that show the short date of the locale.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->setLocale(locale);
        for (QWidget* w : QApplication::allWidgets())
            if (auto* edit = qobject_cast<QDateTimeEdit*>(w);
                edit && edit->displayFormat() == oldDateFormat)
                edit->setDisplayFormat(locale.dateFormat(QLocale::ShortFormat));
    }
    // The core's number format is set even when no application instance exists.
    NumberFormat format;
    format.thousandsSeparator = locale.groupSeparator().toStdString();
    format.decimalSeparator = locale.decimalPoint().toStdString();
    SetNumberFormat(format);

    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // The old translator is removed before the English check, so switching back to English drops
    // Qt's earlier translations.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_);
        delete qtTranslator_;
    }
    if (locale.language() == QLocale::English)
        return false;
    auto* translator = new QTranslator(app);
    // QTranslator::load tries files named from the locale's languages, for example "qtbase_de", in
    // Qt's translations folder.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    qtTranslator_ = translator;
    return true;
}

// Uses 1024-based units with two decimals and the default locale's decimal separator.
QString FormatSize(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

QString FormatCount(qint64 n) {
    return QLocale().toString(n);
}

} // namespace tavrel
