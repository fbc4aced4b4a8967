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
    {"cat_name", ""},
    {"cat_empty", ""},
    {"mt.in_use", ""},
    {"mt.empty", ""},
    {"mt.duplicate", ""},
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
    {"exp.menu_catalogue", ""},
    {"exp.menu_list", ""},
    {"exp.list_filter", ""},
    {"exp.list_progress", ""},
    // Import of other cataloguers' files
    {"imp.menu_import", ""},
    {"imp.caption", ""},
    {"imp.filter", ""},
    {"imp.fmt_cdcat", ""},
    {"imp.fmt_text", ""},
    {"imp.l_format", ""},
    {"imp.l_separator", ""},
    {"imp.tab", ""},
    {"imp.l_header", ""},
    {"imp.l_columns", ""},
    {"imp.l_date", ""},
    {"imp.l_encoding", ""},
    {"imp.enc_keep", ""},
    {"imp.l_disc", ""},
    {"imp.progress", ""},
    {"imp.cancelled", ""},
    {"imp.failed", "s"},
    {"imp.none", ""},
    {"imp.done", "dd"},
    // Statistics and duplicates
    {"st_caption", ""},
    {"st_of", "s"},
    {"st_all", ""},
    {"st_category", "d"},
    {"st_discs", "dd"},
    {"st_folders", ""},
    {"st_files", ""},
    {"st_bytes", ""},
    {"st_oldest", ""},
    {"st_newest", ""},
    {"st_lent", "dd"},
    {"st_skipped", "d"},
    {"st_types", ""},
    {"st_media", ""},
    {"st_largest", ""},
    {"st_noext", ""},
    {"st_other", ""},
    {"dup_caption", ""},
    {"dup_key_name", ""},
    {"dup_key_time", ""},
    {"dup_key_content", ""},
    {"dup_min", ""},
    {"dup_across", ""},
    {"dup_run", ""},
    {"dup_summary", "dsd"},
    {"dup_col_name", ""},
    {"dup_col_disc", ""},
    {"dup_col_size", ""},
    {"dup_col_copies", ""},
    {"dup_col_wasted", ""},
    {"shelf_loading", ""},
    {"shelf_cmd_stats", ""},
    {"shelf_cmd_dups", ""},
    {"export_caption", ""},
    {"export_copying", ""},
    {"export_stop", ""},
    {"warning", ""},
};

// The window and frame sections a language file holds.
inline constexpr std::string_view kWindowSections[] = {
    "frmMain",     "frmSelDrive", "frmAddDisc",   "frmMediaTypes",
    "frmSettings", "frmProgress", "TframeBottom",
};

} // namespace tavrel
