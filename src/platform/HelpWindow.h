#pragma once

#include <QWidget>

class QTextBrowser;

namespace platform {

// A window that shows the help file, an HTML document whose topics are anchors
// named "context-N" and whose contents are the anchor "contents".
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(const QString &windowName, QWidget *parent = nullptr);

    bool load(const QString &path);
    void showAnchor(const QString &anchor);

private:
    QTextBrowser *browser_;
    QString loadedPath_;
};

}
