#pragma once
// The catalogue export command (Export1Click of the main window): a copy of the open catalogue
// into another folder, the catalogue file under the name the user chooses and the content file
// of every disc beside it (export/CatalogueCopy.h), with a progress dialog that has Cancel. The
// open catalogue keeps its own file and folder.
#include <QProgressDialog>
#include <QWidget>
#include <functional>

namespace tavrel {

class TCDCBase;

// Called after every piece copied (tests cancel through it); empty by default.
std::function<void(QProgressDialog& dialog)>& ExportProgressProbe();

// The command.
void ExportCatalogue(QWidget* owner, const TCDCBase& base);

// The list export beside it: every file and folder of every disc as a CSV list (or JSON lines
// when the chosen name ends with .jsonl), export/ListExport.h.
void ExportCatalogueListCommand(QWidget* owner, const TCDCBase& base);

} // namespace tavrel
