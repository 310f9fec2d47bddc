#pragma once
// Pictures checked pixel for pixel against PNG files stored under
// tests/data; SIGNDESK_UPDATE_GOLDENS=1 writes the files anew instead.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <string>

namespace sd::test {

// `what` names the picture in a failure.
inline void expect_golden_picture(const QImage& picture, const QString& path, const std::string& what) {
    if (qEnvironmentVariableIntValue("SIGNDESK_UPDATE_GOLDENS") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(picture.save(path, "PNG"));
        return;
    }
    QImage stored(path);
    ASSERT_FALSE(stored.isNull()) << path.toStdString();
    stored = stored.convertToFormat(QImage::Format_RGB32);
    const QImage made = picture.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stored.size(), made.size());
    for (int y = 0; y < made.height(); ++y)
        for (int x = 0; x < made.width(); ++x)
            ASSERT_EQ(made.pixel(x, y), stored.pixel(x, y)) << what << " at " << x << "," << y;
}

}  // namespace sd::test
