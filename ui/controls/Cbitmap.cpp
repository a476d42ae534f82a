/*
 * Loads a resource image and paints it either as it is or with white keyed out. The keyed copy is
 * built on the first transparent draw and reused until the next load.
 */
#include "ui/controls/Cbitmap.h"

#include <QPainter>

#include "ui/app/Resources.h"

Cbitmap::Cbitmap(int resourceId) { LoadBitmap(resourceId); }

bool Cbitmap::LoadBitmap(int resourceId) {
    m_image = resourceId ? ui::LoadBitmapResource(resourceId) : QImage();
    // Dropping the cached mask makes the next transparent draw rebuild it from the new image
    // rather than paint the old one.
    m_masked = QImage();
    return !m_image.isNull();
}

void Cbitmap::Draw(QPainter& target) const {
    if (!m_image.isNull()) target.drawImage(0, 0, m_image);
}

void Cbitmap::DrawTransparent(QPainter& target, int x, int y) const {
    if (m_image.isNull()) return;
    if (m_masked.isNull()) {
        m_masked = m_image.convertToFormat(QImage::Format_ARGB32);
        // Any pixel whose RGB bits are all set becomes fully transparent, whatever its alpha:
        // 0xFFFFFFFF goes, 0xFFFEFFFF stays.
        for (int row = 0; row < m_masked.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(m_masked.scanLine(row));
            for (int col = 0; col < m_masked.width(); ++col)
                if ((line[col] & 0x00FFFFFFu) == 0x00FFFFFFu) line[col] = 0;
        }
    }
    target.drawImage(x, y, m_masked);
}
