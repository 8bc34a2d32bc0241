#include "window/output_area_widget.h"

#include <QPainter>

#include "window/japanese_line_wrap.h"

namespace varnolet {

namespace {
constexpr int TextMargin = 2;
}

OutputAreaWidget::OutputAreaWidget(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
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

QRect OutputAreaWidget::TextArea() const {
    return contentsRect().adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin);
}

QStringList OutputAreaWidget::DisplayedLines() const {
    // A line too long for the area continues below instead of being cut off.
    QStringList displayed;
    for (const QString& line : lines_) displayed += WrapJapanese(line, fontMetrics(), TextArea().width());
    return displayed;
}

void OutputAreaWidget::paintEvent(QPaintEvent* event) {
    // The white ground is painted here rather than by Qt's automatic background fill:
    // in a Wayland window whose title bar Qt draws itself (Qt 6.4), that fill leaves
    // the area transparent.
    QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = TextArea();
    painter.setClipRect(area);
    const QFontMetrics metrics = fontMetrics();
    int top = area.top();
    for (const QString& line : DisplayedLines()) {
        if (top > area.bottom()) break;
        painter.drawText(area.left(), top + metrics.ascent(), line);
        top += metrics.lineSpacing();
    }
}

}  // namespace varnolet
