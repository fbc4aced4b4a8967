#pragma once

// The scan's drive questions answered by the drive table.

#include "acquisition/Scanner.h"
#include "platform/DriveTable.h"

#include <optional>

namespace tavrel {

class TableScanDrives : public ScanDrives {
public:
    // Over the current system (a fresh table for every question).
    TableScanDrives() = default;
    // Over a fixed table (tests, fixtures).
    explicit TableScanDrives(DriveTable table)
        : table_(std::move(table)) {}

    // A letter not in use fails both queries with code 15 ("The system cannot find the drive
    // specified."); a drive without a readable volume with code 21 ("The device is not ready.").
    VolumeQuery Query(char letter) override;
    ScanRoot Root(char letter) override;

private:
    DriveTable Table() const { return table_ ? *table_ : CurrentDrives(); }
    std::optional<DriveTable> table_;
};

} // namespace tavrel
