// Copyright 2026 The Talvimer Authors
// SPDX-License-Identifier: MIT

// The yardstick for how soon the window can be seen: the main window's controls as plain Qt
// Widgets, with no browser at all. Same caption, size, background, keyword box, buttons and
// status strip as the real window, so that its first frame needs the same painting.
#include "window/controls.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(mainWindowCaption));
    window.setBackgroundRole(QPalette::Button);
    window.setAutoFillBackground(true);
    window.resize(934, 588);

    auto* keyword = new QLineEdit(QStringLiteral("洪荒之力"), &window);
    keyword->setGeometry(8, 8, 182, 24);
    struct Button {
        const char* caption;
        int left;
        int width;
    };
    for (const Button& button :
         {Button{identicalButtonName, 198, 88}, Button{similarButtonName, 286, 88},
          Button{registrationButtonName, 382, 88}, Button{applicantButtonName, 478, 104},
          Button{agencyButtonName, 590, 104}}) {
        auto* push = new QPushButton(QString::fromUtf8(button.caption), &window);
        push->setGeometry(button.left, 8, button.width, 24);
    }

    // Two parts of 200 px on the bottom 20 px, as the real status bar has.
    const int stripTop = window.height() - 20;
    auto* credit = new QLabel(QStringLiteral("Talvimer 开发组 出品"), &window);
    credit->setGeometry(0, stripTop, 200, 20);
    const QDate today = QDate::currentDate();
    auto* date = new QLabel(
        QStringLiteral("%1年%2月%3日").arg(today.year()).arg(today.month()).arg(today.day()),
        &window);
    date->setGeometry(200, stripTop, 200, 20);
    for (QLabel* part : {credit, date}) part->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    window.show();
    return QApplication::exec();
}
