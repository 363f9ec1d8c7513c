#pragma once
// The Image page's picture. Stretched, a texture is drawn nearest-neighbour:
// a modder counts texels, and the label's own smooth scaling blurs them.
#include <QLabel>

class PictureLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
