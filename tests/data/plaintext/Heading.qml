import QtQuick.Controls

Label {
    font.bold: true
}
