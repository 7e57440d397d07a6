import QtQuick.Controls

ToolButton {
    flat: true
}
