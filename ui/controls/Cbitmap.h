#pragma once
#include <QImage>

class QPainter;

// A bitmap drawn either as it is or with pure white (RGB 255,255,255) left unpainted.
class Cbitmap {
public:
    Cbitmap() = default;
    // Loads the bitmap of a resource id; 0 or an unknown id leaves it empty.
    explicit Cbitmap(int resourceId);

    bool LoadBitmap(int resourceId);
    bool IsEmpty() const { return m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage& Image() const { return m_image; }

    // Copies the whole bitmap to (0, 0).
    void Draw(QPainter& target) const;
    // Copies the bitmap to (x, y), leaving the target unchanged under every white pixel.
    void DrawTransparent(QPainter& target, int x, int y) const;

private:
    QImage m_image;
    mutable QImage m_masked;  // the bitmap with white made transparent, made on first use
};
