#pragma once
#include <QImage>
#include <QRect>
#include <QString>

#include "ui/preview/CScrollWnd.h"

// The image page of the preview: the file decoded (through CImageDecoder, on a thread of its
// own) at the size it is shown (a large photo scaled down to fit with its aspect kept, a
// small one at its own size), upright, centred in a thin grey frame; "Warning! Not
// supported image format!" when the file is not an image. The file is read and closed
// again: the window keeps only its own copy of the pixels.
class CImageWindow : public CScrollWnd {
public:
    static const char kMessage[];

    explicit CImageWindow(QWidget* parent = nullptr);

    // Replaces the image by the one in `path`; false (no image) when it is none.
    bool LoadImageFile(const QString& path);
    bool HasImage() const { return !m_Image.isNull() && !m_ImageRect.isEmpty(); }
    // The image's own size, turned upright; empty without an image.
    QRect ImageRect() const { return m_ImageRect; }
    // The size the pixels were decoded at.
    QSize DecodedSize() const { return m_Image.size(); }
    // Where the image is drawn in a client area of `client`.
    QRect DrawRect(const QSize& client) const;
    // Where an image of `image` pixels is drawn in a client area of `client`: fitted (when
    // larger than it and `fit`), else at its own size from the scroll offsets, centred.
    static QRect FitRect(const QSize& image, const QSize& client, bool fit, int offsetX, int offsetY);

    void SetScrollX(int position) override;
    void SetScrollY(int position) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The file decoded for a client area of `client`, ready to draw; null when it cannot be
    // read. `size`, when given, receives the picture's own size, upright.
    QImage DecodeFor(const QSize& client, QSize* size);

    const int m_bFit = 1;
    QString m_strPath;
    QImage m_Image;
    QRect m_ImageRect;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
};
