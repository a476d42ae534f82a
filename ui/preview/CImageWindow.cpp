#include "ui/preview/CImageWindow.h"

#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "ui/controls/DrawnText.h"

const char CImageWindow::kMessage[] = "Warning! Not supported image format!";

namespace {
const QColor kFrame(128, 128, 128);

// Files are recognised by their bytes: a found file's name may not tell its type.
void OpenReader(QImageReader& reader, const QString& path) {
    reader.setFileName(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
}

bool Turned(const QImageReader& reader) {
    return reader.transformation() & QImageIOHandler::TransformationRotate90;
}
}  // namespace

CImageWindow::CImageWindow(QWidget* parent) : CScrollWnd(parent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

bool CImageWindow::LoadImageFile(const QString& path) {
    m_Image = QImage();
    m_ImageRect = QRect();
    m_strPath = path;
    m_nOffsetX = m_nOffsetY = 0;
    QImageReader reader;
    OpenReader(reader, path);
    QSize size = reader.size();
    if (size.isValid() && Turned(reader)) size.transpose();
    if (size.isEmpty()) {
        // A format that tells its size only once it is read.
        const QImage whole = reader.read();
        if (whole.isNull() || whole.size().isEmpty()) {
            viewport()->update();
            return false;
        }
        size = whole.size();
    }
    m_ImageRect = QRect(QPoint(0, 0), size);
    if (!Decode(viewport()->size())) {
        m_ImageRect = QRect();
        viewport()->update();
        return false;
    }
    SetContentSize(size.width(), size.height());
    m_nPageX = viewport()->width();
    m_nPageY = viewport()->height();
    SetScrollRangeX(size.width());
    SetScrollRangeY(size.height());
    // Large images are always fitted, so the bars stay hidden.
    if (m_bFit) SetContentSize(-1, -1);
    UpdateScrollBars();
    viewport()->update();
    return true;
}

bool CImageWindow::Decode(const QSize& client) {
    const QSize target = DrawRect(client).size();
    if (target.isEmpty()) return false;
    QImageReader reader;
    OpenReader(reader, m_strPath);
    if (target != m_ImageRect.size()) reader.setScaledSize(Turned(reader) ? target.transposed() : target);
    QImage image = reader.read();
    if (image.isNull() || image.size().isEmpty()) return false;
    m_Image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    return true;
}

QRect CImageWindow::DrawRect(const QSize& client) const {
    const int W = std::max(1, client.width());
    const int H = std::max(1, client.height());
    const int w = m_ImageRect.width();
    const int h = m_ImageRect.height();
    if (w <= 0 || h <= 0) return QRect();
    if (!m_bFit || (w <= W && h <= H)) {
        const int dw = w - m_nOffsetX < W ? w - m_nOffsetX : W;
        const int dh = h - m_nOffsetY < H ? h - m_nOffsetY : H;
        const int x = dw < W ? (W - dw) / 2 : 0;
        const int y = dh < H ? (H - dh) / 2 : 0;
        return QRect(x, y, dw, dh);
    }
    const double rw = double(w) / W;
    const double rh = double(h) / H;
    if (rw > rh) {
        const int g = static_cast<int>(H * rh / rw);
        return QRect(1, (H - g) / 2 + 1, W - 2, std::max(1, g - 2));
    }
    const int g = static_cast<int>(W * rw / rh);
    return QRect((W - g) / 2 + 1, 1, std::max(1, g - 2), H - 2);
}

void CImageWindow::SetScrollX(int position) {
    m_nOffsetX = position;
    viewport()->update();
}

void CImageWindow::SetScrollY(int position) {
    m_nOffsetY = position;
    viewport()->update();
}

void CImageWindow::resizeEvent(QResizeEvent* event) {
    if (HasImage()) {
        const QSize client = viewport()->size();
        m_nPageX = client.width();
        m_nPageY = client.height();
        SetScrollRangeX(m_ImageRect.width());
        SetScrollRangeY(m_ImageRect.height());
        m_nOffsetX = std::clamp(m_nOffsetX, 0, std::max(0, m_ImageRect.width() - client.width()));
        m_nOffsetY = std::clamp(m_nOffsetY, 0, std::max(0, m_ImageRect.height() - client.height()));
        // Decoded again when the window now shows the image larger than it was read.
        const QSize wanted = DrawRect(client).size();
        if (wanted.width() > m_Image.width() || wanted.height() > m_Image.height()) Decode(client);
        if (m_bFit) SetContentSize(-1, -1);
    }
    CScrollWnd::resizeEvent(event);
}

void CImageWindow::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    painter.fillRect(client, Qt::white);
    if (!HasImage()) {
        painter.setPen(Qt::black);
        ui::PaintText(painter, viewport(), client, Qt::AlignCenter | Qt::TextSingleLine, QString::fromLatin1(kMessage));
    } else {
        // At its own size the part from the scroll offsets is drawn; fitted, the whole image.
        const QRect target = DrawRect(client.size());
        const bool fits = m_ImageRect.width() <= client.width() && m_ImageRect.height() <= client.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (fits && m_Image.size() == m_ImageRect.size())
            painter.drawImage(target.topLeft(), m_Image, QRect(QPoint(m_nOffsetX, m_nOffsetY), target.size()));
        else
            painter.drawImage(target, m_Image);
    }
    painter.setPen(kFrame);
    painter.drawRect(client.adjusted(0, 0, -1, -1));
}
