#pragma once
// The start-up window: a 400 x 250 picture with a row of disc marks that grows while the
// catalogue loads, and the name of the disc being read. Not translated.
#include <QImage>
#include <QWidget>

class QLabel;

namespace tavrel {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    // minimisedStart: the program was started with "/min"; then nothing is shown or drawn.
    explicit TfrmSplash(bool minimisedStart, QWidget* parent = nullptr);

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 250;
    static constexpr int kMarkLeft = 29;
    static constexpr int kMarkStep = 16;
    static constexpr int kMarkTop = 42;

    // The catalogue's load progress: marks for percent * 16 / 100 (low 8 bits of percent), the
    // disc's name, then pending events run so that the window repaints.
    void SplashProgress(int percent, const QString& discName);
    // Show and fade in over 400 ms; fade out over 200 ms and hide. Both wait for the fade.
    void FadeIn();
    void FadeOut();

    const QImage& imLogo() const { return logo_; }
    const QImage& imDisc() const { return disc_; }
    QLabel* lblDiscName = nullptr; // Not owned (child).

    // The splash picture and the disc mark, drawn here (they are the program's own).
    static QImage DrawLogo();
    static QImage DrawDiscMark();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Fade(double from, double to, int ms);
    bool minimised_;
    QImage logo_;
    QImage disc_;
};

} // namespace tavrel
