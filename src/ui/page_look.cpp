/*
 * Builds the panels, headings and spaced rows of the pages and puts a finished page into its
 * frame.
 */
#include "ui/page_look.h"

#include "ui/theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace tillmesh {

QFrame* make_panel(QWidget* parent, int depth)
{
    auto* frame = new QFrame(parent);
    set_frame_depth(frame, depth);
    return frame;
}

QFont bold_arial(int pixel_size)
{
    return sized_font(u"Arial"_s, pixel_size, true);
}

QLabel* make_heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(bold_arial(24));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void add_spaced(QBoxLayout* layout, QWidget* widget, const QMargins& space, Qt::Alignment alignment)
{
    // The margins sit on a layout of their own, so they surround this widget and leave its
    // neighbours alone.
    auto* box = new QVBoxLayout;
    box->setContentsMargins(space);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    layout->addLayout(box);
}

void install_page(QWidget* frame, QWidget* page)
{
    // A widget can have one layout, so an existing one is reused with its margins unchanged.
    QLayout* layout = frame->layout();
    if (layout == nullptr) {
        layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(page);
}

} // namespace tillmesh
