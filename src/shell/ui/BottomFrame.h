#pragma once
// The OK/Cancel strip at the bottom of the dialogs: "O&K" (btnOK) and "Cancel" (btnCancel)
// at the right edge, translated in the section "TframeBottom". Each dialog connects the buttons
// to its own handlers; by default OK accepts and Cancel rejects the dialog holding the frame.
#include "localisation/ui/FormTranslation.h"

#include <QPushButton>

namespace tavrel {

class TframeBottom : public TFrame {
    Q_OBJECT
public:
    explicit TframeBottom(QWidget* parent = nullptr);
    QString FrameClassName() const override { return QStringLiteral("TframeBottom"); }
    QPushButton* btnOK = nullptr;     // Not owned (child widget).
    QPushButton* btnCancel = nullptr; // Not owned (child widget).
};

} // namespace tavrel
