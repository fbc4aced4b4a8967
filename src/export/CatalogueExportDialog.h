#pragma once
// The catalogue export command (Export1Click of the main window): a copy of the open catalogue
// into another folder, the catalogue file under the name the user chooses and the content file
// of every disc beside it. The open catalogue keeps its own file and folder.
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QProgressDialog;
class QWidget;

namespace tavrel {

class TCDCBase;

enum class CopyResult { Succeeded, Failed, Cancelled };

struct CopyOutcome {
    CopyResult Result = CopyResult::Succeeded;
    std::string Error; // what failed, for the log
};

// Copies the files into folder (ending with "/") under their own names, replacing files of the
// same name, in order, with a progress dialog that has Cancel. Each file is written atomically:
// a cancel or a failure leaves the file being copied as it was before. Stops at the first
// failure.
CopyOutcome CopyFilesWithProgress(QWidget* owner, const std::vector<std::string>& files,
                                  const std::string& folder);

// Called after every piece copied (tests cancel through it); empty by default.
std::function<void(QProgressDialog& dialog)>& ExportProgressProbe();

// The command.
void ExportCatalogue(QWidget* owner, const TCDCBase& base);

} // namespace tavrel
