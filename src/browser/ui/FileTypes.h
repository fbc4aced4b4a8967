#pragma once
// The file-type cache of the content browser, answered by the freedesktop MIME database (the
// type's comment as its name) and the icon theme (its picture), and the content pictures list
// (ilTree): 0 drive, 1 closed folder, 2 open folder, 3 document, 4 and 5 the sort arrows, then
// the pictures of the types found, in the order found.
#include "browser/BrowserRules.h"

#include <QIcon>

namespace tavrel {

// The program's cache; lives for the run.
FileTypeCache& ProgramFileTypes();
// The picture at a position of the content pictures; the document picture outside the list.
// Picture 6 is an archive recorded with its members.
inline constexpr int kArchivePicture = 6;
QIcon ContentPicture(int index);
int ContentPictureCount();

} // namespace tavrel
