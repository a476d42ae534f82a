#include "ui/preview/CImageWindow.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <system_error>
#include <thread>

#include "ui/controls/CImageDecoder.h"
#include "ui/controls/DrawnText.h"

const char CImageWindow::kMessage[] = "Warning! Not supported image format!";

namespace {
const QColor kFrame(128, 128, 128);
}  // namespace

CImageWindow::CImageWindow(QWidget* parent) : CScrollWnd(parent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

bool CImageWindow::LoadImageFile(const QString& path) {
    m_strPath = path;
    m_nOffsetX = m_nOffsetY = 0;
    QSize size;
    const QImage image = DecodeFor(viewport()->size(), &size);
    m_Image = image;
    m_ImageRect = image.isNull() ? QRect() : QRect(QPoint(0, 0), size);
    if (image.isNull()) {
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

// Files are recognised by their bytes: a found file's name may not tell its type. The
// decoders work on a thread of their own, with its own stack, never on this one. This thread
// waits for them without handling events meanwhile: the preview is read while its dialog is
// being shown, before the dialog's own event loop runs, and a close or a timer handled then
// would find a dialog not yet loaded (or leave its loop waiting for a dialog already shut).
QImage CImageWindow::DecodeFor(const QSize& client, QSize* size) {
    const QString path = m_strPath;
    const bool fit = m_bFit != 0;
    const int offsetX = m_nOffsetX;
    const int offsetY = m_nOffsetY;
    const CImageDecoder::SizeChooser choose = [&](const QSize& upright) {
        return FitRect(upright, client, fit, offsetX, offsetY).size();
    };
    QImage image;
    QSize own;
    try {
        std::thread decoder([&] {
            image = CImageDecoder::Read(path, QByteArray(), choose, &own);
            // Drawn as it is from here on.
            if (!image.isNull())
                image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                      : QImage::Format_RGB32);
        });
        decoder.join();
    } catch (const std::system_error&) {
        return QImage();  // no thread could be started: no picture
    }
    if (image.isNull() || image.size().isEmpty()) return QImage();
    if (size != nullptr) *size = own;
    return image;
}

QRect CImageWindow::DrawRect(const QSize& client) const {
    return FitRect(m_ImageRect.size(), client, m_bFit != 0, m_nOffsetX, m_nOffsetY);
}

QRect CImageWindow::FitRect(const QSize& image, const QSize& client, bool fit, int offsetX, int offsetY) {
    const int W = std::max(1, client.width());
    const int H = std::max(1, client.height());
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0) return QRect();
    if (!fit || (w <= W && h <= H)) {
        const int dw = w - offsetX < W ? w - offsetX : W;
        const int dh = h - offsetY < H ? h - offsetY : H;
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
        if (wanted.width() > m_Image.width() || wanted.height() > m_Image.height()) {
            const QImage larger = DecodeFor(client, nullptr);
            if (!larger.isNull()) m_Image = larger;
        }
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
