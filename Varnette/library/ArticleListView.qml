import QtQuick
import QtQuick.Controls
import Varnette

// The window's content: the library in the layout that fits the width. The layout is rebuilt
// when the width crosses into the other class; everything the user started or opened lives out
// here and survives that: filter, keyword and selection (the controller), batch work and sheets
// (the screen state), and the open reader, which moves into the new layout's stack as it is.
Item {
    id: root
    property Store store: VarnetteApp.store
    property AppModel appModel: VarnetteApp.appModel
    readonly property LibraryController controller: library
    readonly property LayoutClass layoutClass: layoutClass
    readonly property LibraryScreenState screenState: screenState
    // The stack the reader is pushed onto, in whichever layout is shown.
    property StackView stack: null
    // The open reader, or null.
    readonly property ArticleDetailView reader: readerShelf.reader
    // How often the library column has been built: once at launch, then once per switch.
    readonly property int columnBuilds: layout.builds
    // The library column was (re)built: work that runs "when the column appears" starts here.
    signal libraryColumnShown(Item column)

    objectName: "articleListView"

    LibraryController {
        id: library
        store: root.store
        appModel: root.appModel
        // The application keeps the sorted list of its store already.
        allArticles: root.store === VarnetteApp.store ? VarnetteApp.articles : null
    }

    LayoutClass {
        id: layoutClass
        width: root.width
        onKnownChanged: root.buildLayout()
        onRegularChanged: root.buildLayout()
    }

    LibraryScreenState {
        id: screenState
        library: library
        appModel: root.appModel
        store: root.store
    }

    // Built only once a width is known, and anew when the settled class differs from the shown one.
    Loader {
        id: layout
        property int builds: 0
        // The class of the layout shown, while there is one.
        property bool regular: false
        anchors.fill: parent
    }

    // Holds the open reader while no stack does (the moment of a rebuild, and after it is closed).
    Item {
        id: readerShelf
        property ArticleDetailView reader: null
        // Set while the reader is moved between stacks, when its removal does not close it.
        property bool moving: false
        visible: false

        Connections {
            target: readerShelf.reader
            function onRemovedFromStack() {
                if (readerShelf.moving)
                    return
                const closed = readerShelf.reader
                readerShelf.reader = null
                closed.destroy()
            }
        }
    }

    Component {
        id: readerComponent
        ArticleDetailView { }
    }

    function openReader(id) {
        if (!root.stack || readerShelf.reader)
            return
        readerShelf.reader = readerComponent.createObject(readerShelf, {
            articleId: id, store: root.store, appModel: root.appModel
        })
        root.stack.push(readerShelf.reader)
    }

    function buildLayout() {
        if (!layoutClass.known || (layout.item && layout.regular === layoutClass.regular))
            return
        const reader = readerShelf.reader
        if (reader && root.stack) {
            // Out of the old stack before it goes: it hands the reader back to the shelf.
            readerShelf.moving = true
            root.stack.clear(StackView.Immediate)
            readerShelf.moving = false
        }
        root.stack = null
        layout.regular = layoutClass.regular
        layout.setSource(layout.regular ? "LibrarySplitLayout.qml" : "LibraryStackLayout.qml",
                         {controller: library, host: root})
        layout.builds += 1
        if (reader && root.stack) {
            readerShelf.moving = true
            root.stack.push(reader, {}, StackView.Immediate)
            readerShelf.moving = false
        }
    }

    Component.onCompleted: root.buildLayout()
}
