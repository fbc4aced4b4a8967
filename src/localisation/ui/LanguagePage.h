#pragma once
// The "Language" page of the main window (tbsLang): the installed languages (lvLangs, with their
// pictures and translators) and "Apply", which makes the selected one the program's language.
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tavrel {

class LanguagePage : public QWidget {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget* parent = nullptr);

    // Rebuilds lvLangs from the language folders of resourcesFolder; no row is selected.
    void FillLanguageList(const std::string& resourcesFolder);
    // The folder name of the selected row; empty when none is selected.
    std::string SelectedLanguageId() const;

    // What Apply does with the chosen language id (the main window's language switch).
    std::function<void(const std::string& id)> OnApplyLanguage;
    void btnApplyLangClick();

    QTreeWidget* lvLangs = nullptr; // Children, owned through Qt's parent chain.
    QLabel* lbSelLang = nullptr;
    QPushButton* btnApplyLang = nullptr;
};

} // namespace tavrel
