/*
 * Answers file-type lookups for the content browser from the MIME database, and keeps the list of
 * content pictures those lookups refer to. Pictures starts with seven fixed icons. Each type that
 * AskMimeDatabase resolves appends one icon and records its position as IconIndex, so the list
 * only grows. ProgramFileTypes keeps one FileTypeCache per language code, each one filled through
 * AskMimeDatabase.
 */
#include "browser/ui/FileTypes.h"

#include "browser/ui/BrowserPictures.h"
#include "localisation/Language.h"

#include <QMimeDatabase>
#include <map>
#include <memory>
#include <vector>

namespace tavrel {

namespace {

std::vector<QIcon>& Pictures() {
    static std::vector<QIcon> pictures = [] {
        std::vector<QIcon> v;
        for (int i = 0; i < 7; ++i)
            v.push_back(ContentIcon(i));
        return v;
    }();
    return pictures;
}

// The extension is matched by name alone through a dummy file name, so "pdf" becomes "x.pdf"; an
// unknown extension, which gives the default type, gets no answer. The icon falls back from the
// theme name to the generic name, then to the document picture.
std::optional<recFileInfo> AskMimeDatabase(const std::string& extension) {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + QString::fromUtf8(extension),
                                              QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    recFileInfo info;
    info.TypeName = type.comment().left(80).toStdString();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = ContentIcon(3);
    Pictures().push_back(icon);
    info.IconIndex = static_cast<std::int32_t>(Pictures().size() - 1);
    return info;
}

} // namespace

FileTypeCache& ProgramFileTypes() {
    // The type names are those of the chosen language (the MIME database answers in the default
    // locale, which the language sets): one cache per language.
    static std::map<std::string, std::unique_ptr<FileTypeCache>> caches;
    std::unique_ptr<FileTypeCache>& cache = caches[LanguageCode()];
    if (!cache)
        cache = std::make_unique<FileTypeCache>(AskMimeDatabase);
    return *cache;
}

QIcon ContentPicture(int index) {
    std::vector<QIcon>& v = Pictures();
    // An index outside the list, for example -1, gets the document picture at position 3.
    if (index < 0 || index >= static_cast<int>(v.size()))
        return v[3];
    return v[static_cast<std::size_t>(index)];
}

int ContentPictureCount() {
    return static_cast<int>(Pictures().size());
}

} // namespace tavrel
