/*
 * Turns a job's message into the Qt strings a window shows, reading its texts as UTF-8.
 * MessageText and InformativeText both include the point, so showing the two together would repeat
 * it.
 */
#include "app/MessageText.h"

#include <QApplication>
#include <QStringList>
#include <string>

namespace zeroset {

QString MessageText(const TJobMessage& message) {
    QString text = QString::fromStdString(message.Text);
    if (message.Point) {
        text += ' ' + QString::fromStdString(PointText(*message.Point));
    }
    return text;
}

QString InformativeText(const TJobMessage& message) {
    QStringList lines;
    if (message.Point) {
        lines << QString::fromStdString(PointText(*message.Point));
    }
    if (!message.Detail.empty()) {
        lines << QString::fromStdString(message.Detail);
    }
    // With neither a point nor a detail this is an empty string.
    return lines.join('\n');
}

QString MessageTitle(const TJobMessage& message) {
    const std::string application = QApplication::applicationDisplayName().toStdString();
    return QString::fromUtf8(MessageTitle(message.Kind, application));
}

} // namespace zeroset
