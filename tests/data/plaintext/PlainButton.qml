import QtQuick
import QtQuick.Controls

Button {
    id: control
    contentItem: Label {
        text: control.text
        textFormat: Text.PlainText
    }
}
