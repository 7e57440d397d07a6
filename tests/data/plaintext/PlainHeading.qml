import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
}
