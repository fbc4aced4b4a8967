# Window code of the browser subsystem (Qt 6 Widgets), built into tavrel_ui.
target_sources(tavrel_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BasePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserPictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CategoriesPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentBrowser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscInfoEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscViews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditMemoMaximized.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileTypes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LendingPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaTypes.cpp
)
