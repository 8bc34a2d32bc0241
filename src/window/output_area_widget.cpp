#include "window/output_area_widget.h"

#include <QPainter>

namespace varnolet {

namespace {
constexpr int TextMargin = 2;
}

OutputAreaWidget::OutputAreaWidget(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
}

void OutputAreaWidget::Clear() {
    lines_.clear();
    Changed();
}

void OutputAreaWidget::Print(const std::string& text) {
    QString printed = QString::fromStdString(text);
    printed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ += printed.split(QLatin1Char('\n'));
    Changed();
}

void OutputAreaWidget::Changed() {
    setAccessibleDescription(lines_.join(QLatin1Char('\n')));
    update();
}

void OutputAreaWidget::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect().adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin);
    painter.setClipRect(area);
    // A line too long for the area continues below instead of being cut off.
    constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    int top = area.top();
    for (const QString& line : lines_) {
        const QRect lineRect(area.left(), top, area.width(), area.bottom() - top + 1);
        QRect used;
        painter.drawText(lineRect, flags, line, &used);
        top += qMax(used.height(), fontMetrics().lineSpacing());
        if (top > area.bottom()) break;
    }
}

}  // namespace varnolet
