#pragma once
// The list of what changed on a disc (a verify's findings, a rescan's changes): one line a
// change, the summary above them, and "Save as text..." to keep the list.
#include "acquisition/DiscCompare.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace tavrel {

class TfrmChanges : public QDialog {
    Q_OBJECT
public:
    TfrmChanges(QWidget* parent, const QString& title, const ContentChanges& changes,
                const QString& note = {});

    // The text "Save as text..." writes: the summary, the note, then one line a change (UTF-8).
    std::string Text() const;
    // "2 added, 1 missing, ..." in the language of the windows.
    static std::string SummaryOf(const ContentChanges& changes);
    // Writes Text() to path, atomically; raises Error when it cannot.
    void SaveTo(const QString& path) const;

    QLabel* lblSummary = nullptr;
    QListView* lvChanges = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void btnSaveClick();

    QStringListModel* model_ = nullptr; // owned through Qt's parent chain
    std::string text_;
};

} // namespace tavrel
