// A label that acts as a link (LblLink).
#pragma once

#include <QLabel>

namespace kuvo {

// A label that reports a left click, shown as a link.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyLook();
};

} // namespace kuvo
