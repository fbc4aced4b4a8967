#pragma once

#include <string_view>

namespace tavrel {

// Every message key the program shows, with the kinds of the arguments it formats the message
// with, in order: 's' text, 'd' whole number, 'f' floating-point number (for %n, %f, ...). An
// empty list means the message is shown as it is. Translators' tools and the tests check each
// language file against this table.
struct MessageKey {
    std::string_view key;
    std::string_view args;
};

inline constexpr MessageKey kMessageKeys[] = {
    // Catalogue commands
    {"del_disc", "s"},
    {"create_new", ""},
    {"over_ds", ""},
    {"cant_create", ""},
    {"create_0", ""},
    {"create_1", ""},
    {"create_2", ""},
    {"create_3", "s"},
    {"open_1", ""},
    // Search and its results
    {"search_for", "s"},
    {"search_cancel", ""},
    {"search_status", "d"},
    {"search_proc", "s"},
    {"founded_hint", "ssss"},
    {"nf2", "ss"},
    // Disc views, disc information, content, categories, lending
    {"dir.folder", ""},
    {"dir.archive", ""},
    {"dir.file", ""},
    {"files_info", "fd"},
    {"files_info2", "ffdd"},
    {"disc_nf", "s"},
    {"cat_total", "df"},
    {"edit_decr", ""},
    {"save_failed", ""},
    {"info_ch", "s"},
    {"del_pic", ""},
    {"ds_size", "ff"},
    {"ds_info", "ssssss"},
    {"ds_hint", "sfss"},
    {"expired", ""},
    {"lend_total", "d"},
    {"lend_info", ""},
    // Drive trays
    {"dc.dr_eject", "s"},
    {"dc.dr_inject", "s"},
    // Start-up and caption
    {"dc.loaded", "ss"},
    {"caption_pro", "ss"},
    // Notification area
    {"dc.min", ""},
    {"s_in", ""},
    {"s_found", ""},
    {"ds_found", "sssf"},
    {"no_inf", ""},
    {"descr_na", ""},
    // Settings dialog
    {"no_ds", ""},
    {"try_recompress", ""},
    {"br_proc_s", "d"},
    {"br_saved", "df"},
    // Exports
    {"no_discs", ""},
    {"disc_exists", ""},
    {"export_cancel", ""},
    {"export_succes", ""},
    {"exported", "d"},
};

// The window and frame sections a language file holds.
inline constexpr std::string_view kWindowSections[] = {
    "frmMain",     "frmSelDrive", "frmAddDisc",   "frmMediaTypes",
    "frmSettings", "frmProgress", "TframeBottom",
};

} // namespace tavrel
