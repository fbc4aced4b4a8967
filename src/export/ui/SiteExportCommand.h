#pragma once
// "Export catalogue as web page..." of the Export drop-down: every disc of the open catalogue
// as one self-contained web page (export/SiteExport.h), with a progress dialog that has Cancel.

#include <QProgressDialog>
#include <QWidget>
#include <functional>

namespace tavrel {

class TCDCBase;

// Called after every disc written (tests cancel through it); empty by default.
std::function<void(QProgressDialog& dialog)>& SiteExportProgressProbe();

// The command.
void ExportSiteCommand(QWidget* owner, const TCDCBase& base);

} // namespace tavrel
