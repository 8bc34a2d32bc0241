#include "window/japanese_line_wrap.h"

namespace varnolet {

namespace {

bool EndsClause(QChar c) { return c == QChar(0x3001) || c == QChar(0x3002); }  // 、 。

// The length of the longest start of text that fits, at least one character.
qsizetype FittingLength(const QString& text, const QFontMetrics& metrics, int width) {
    qsizetype length = 0;
    for (qsizetype next = 1; next <= text.size(); ++next) {
        if (next < text.size() && text[next].isLowSurrogate()) continue;  // never split a character
        if (metrics.horizontalAdvance(text.left(next)) > width) break;
        length = next;
    }
    if (length == 0) length = text.size() > 1 && text[1].isLowSurrogate() ? 2 : 1;
    return qMin(length, text.size());
}

}  // namespace

QStringList WrapJapanese(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString rest = text;
    while (metrics.horizontalAdvance(rest) > width) {
        const qsizetype fitting = FittingLength(rest, metrics, width);
        qsizetype breakAt = 0;
        for (qsizetype end = fitting; end > 0 && breakAt == 0; --end) {
            if (EndsClause(rest[end - 1])) breakAt = end;
        }
        if (breakAt == 0) {
            // No clause ends in the part that fits. A comma or full stop never starts
            // a line, so the character before it goes down with it.
            breakAt = fitting;
            if (fitting > 1 && fitting < rest.size() && EndsClause(rest[fitting])) --breakAt;
        }
        lines << rest.left(breakAt);
        rest = rest.mid(breakAt);
    }
    if (!rest.isEmpty() || lines.isEmpty()) lines << rest;
    return lines;
}

}  // namespace varnolet
