import QtQuick
import QtQuick.Controls

Column {
    id: root
    required property var model

    Label { text: root.model.title }
    Label { text: "分类" }
    Label {
        text: root.model.digest // a comment: Text.PlainText
        textFormat: Text.PlainText
    }
    Text {
        text: root.model.busy ? "生成中…" : "导出 PDF"
    }
    Label { text: "<b>" + root.model.note } /* textFormat: Text.PlainText */
    Text {
        id: setFromOutside
    }
    TextArea { text: root.model.note }
    TextArea {
        text: root.model.note
        textFormat: TextEdit.PlainText
    }
    MenuItem { text: "删除" }
    MenuItem { text: root.model.category }
    PlainButton { text: root.model.category }
    Component.onCompleted: {
        const x = { text: root.model.title }
    }
    FlatButton { text: root.model.category; onClicked: { root.model.clear() } }
    Dialog {
        title: "导出"
    }
    Dialog {
        title: root.model.title
    }
    Heading { text: root.model.title }
    PlainHeading { text: root.model.title }
    states: [State { name: "x"; PropertyChanges { target: root; opacity: 1 } }]
}
