#include "ReadableLabel.h"

QString readableLabel(const QString &text)
{
    QString out = text;
    out.replace(u'_', u' ');
    if (out.isEmpty())
        return out;
    if (text.contains(u' ')) {
        out[0] = out.at(0).toUpper();
        return out;
    }
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        out[i] = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}
