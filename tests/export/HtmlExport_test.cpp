/*
 * Checks ExportResultsHtml, which fills three templates from a folder: a head, one item per row
 * and a tail, each with %s slots. Every line is written with CRLF and each piece is followed by an
 * empty line. Row fields and the pattern are HTML-escaped, and an empty field becomes &nbsp;. A
 * template with a slot other than %s, or a missing template file, raises Error and leaves the
 * target file as it was.
 */
#include "export/HtmlExport.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The three fixed template names are written into one temporary folder.
struct Templates {
    test::TempDir dir;
    Templates(const char* head, const char* item, const char* tail) {
        test::WriteFile(dir / "export_htm.template1", head);
        test::WriteFile(dir / "export_htm.item", item);
        test::WriteFile(dir / "export_htm.template2", tail);
    }
};

TEST(HtmlExport, WritesTemplatesAndRowsWithCrLf) {
    // The head's "\n" becomes "\r\n", and each piece ends with "\r\n\r\n". The tail already ends
    // in "\r\n", so it gains only the empty line.
    Templates t("<h1>%s</h1>\n<table>", "<tr><td>%s|%s|%s|%s</td></tr>", "</table>\r\n");
    std::vector<ExportRow> rows = {{"D1", "", "700", "Music"}, {"D1", "a.mp3", "1,024", ""}};
    int n = ExportResultsHtml(t.dir / "out.htm", t.dir.Path(), "*.MP3", rows);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(test::ReadFile(t.dir / "out.htm"), "<h1>*.MP3</h1>\r\n<table>\r\n\r\n"
                                                 "<tr><td>D1|&nbsp;|700|Music</td></tr>\r\n\r\n"
                                                 "<tr><td>D1|a.mp3|1,024|&nbsp;</td></tr>\r\n\r\n"
                                                 "</table>\r\n\r\n");
}

TEST(HtmlExport, EscapesHostileNames) {
    Templates t("%s", "%s %s %s %s", "");
    // <, >, &, ' and " are replaced by entities, while "/" is kept.
    std::vector<ExportRow> rows = {{"<b>&", "<script>alert('x')</script>", "1", "a\"b/"}};
    ExportResultsHtml(t.dir / "out.htm", t.dir.Path(), "<i>", rows);
    std::string page = test::ReadFile(t.dir / "out.htm");
    EXPECT_EQ(page, "&lt;i&gt;\r\n\r\n"
                    "&lt;b&gt;&amp; &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; 1 "
                    "a&quot;b/\r\n\r\n\r\n");
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(HtmlExport, TemplateThatDoesNotFitRaisesAndKeepsTheTarget) {
    // %d instead of %s in the item makes the export throw.
    Templates t("%s", "%s %s %d %s", "");
    test::WriteFile(t.dir / "out.htm", "old");
    std::vector<ExportRow> rows = {{"a", "b", "c", "d"}};
    EXPECT_THROW(ExportResultsHtml(t.dir / "out.htm", t.dir.Path(), "p", rows), Error);
    EXPECT_EQ(test::ReadFile(t.dir / "out.htm"), "old");
    Templates missing("%s", "%s", "");
    std::remove((missing.dir / "export_htm.item").c_str());
    // A missing item file throws even when there are no rows to write.
    EXPECT_THROW(ExportResultsHtml(missing.dir / "out.htm", missing.dir.Path(), "p", {}), Error);
}

} // namespace
} // namespace tavrel
