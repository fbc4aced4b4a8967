#pragma once
// Pictures of the "Base" page, drawn at run time: the large category pictures of the "Category"
// page, the disc and sub-category pictures of the disc views, the sort arrows, and the fixed
// pictures of the content browser (from the icon theme, with Qt's standard pictures as fallback).
#include <QIcon>
#include <QPixmap>

namespace tavrel {

// 128 x 128 on transparent ground: the categories 0..9, 11 the sub-category picture.
QPixmap LargeCategoryPicture(int index);
QIcon DiscIcon();
QIcon SubCategoryIcon();
// A small arrow pointing up (ascending) or down.
QIcon SortArrowIcon(bool descending);
// The content pictures 0 drive, 1 closed folder, 2 open folder, 3 plain document.
QIcon ContentIcon(int index);

} // namespace tavrel
