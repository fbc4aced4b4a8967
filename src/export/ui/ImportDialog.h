#pragma once
// The import command ("Import..." in the drop-down of the "Base" page's Export button): the user
// picks a cdcat catalogue or a delimited text list, sets a few options in a small dialog, and
// the discs are added with a progress dialog that has Cancel (export/Import.h). A failure or a
// cancel adds nothing.
#include "export/CsvImport.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressDialog;

namespace tavrel {

class TCDCBase;

// The options dialog for one file.
class ImportOptionsDialog : public QDialog {
    // No Q_OBJECT: the dialog has no signals or slots of its own.
public:
    ImportOptionsDialog(const QString& file, QWidget* parent = nullptr);

    bool IsCdcat() const;
    DelimitedOptions Options() const;

    QComboBox* cbFormat = nullptr;
    QGroupBox* gbText = nullptr;
    QComboBox* cbSeparator = nullptr;
    QCheckBox* chHeader = nullptr;
    QLineEdit* edDateFormat = nullptr;
    QComboBox* cbEncoding = nullptr;
    QLineEdit* edDiscName = nullptr;
    // The fields in column order, for files without a header row: "path,size,date"; "-" skips a
    // column. Empty: found by the header row.
    QLineEdit* edColumns = nullptr;
};

// Called while the import runs (tests cancel through it); empty by default.
std::function<void(QProgressDialog& dialog)>& ImportProgressProbe();
// Runs between choosing the file and the options dialog (tests fill in and accept it); empty:
// the dialog runs modally.
std::function<int(ImportOptionsDialog& dialog)>& ImportOptionsProbe();

// The command; returns true when discs were added (the caller refreshes its views).
bool ImportDiscs(QWidget* owner, TCDCBase& base);

} // namespace tavrel
