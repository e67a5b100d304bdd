// Theme: the interface's one light palette and its corner radii. Every colour and radius of the
// interface is read from here by name and never copied, so a change of a base colour reaches every
// control. Invariant: `focus` and `selected` follow `accent` and `accentLight`, `messageText`
// follows `ink`, and `accentPressed` is derived from `accent`; they are bindings, not copies.
// Eight-digit literals read #AARRGGBB (alpha first). There is no dark palette.
pragma Singleton
import QtQuick

QtObject {
    readonly property color accent: "#F06A55"
    readonly property color accentPressed: Qt.darker(accent, 1.12)
    readonly property color accentLight: "#FBE5E0"
    readonly property color accentInk: "#B8432F"
    readonly property color ink: "#292927"
    readonly property color surface: "#FAFAF9"
    readonly property color sidebar: "#F1F1ED"
    readonly property color field: "#E6E6E1"
    readonly property color card: "#FFFFFF"
    readonly property color divider: "#E4E4DF"
    readonly property color focus: accent
    readonly property color secondaryText: "#64645D"
    readonly property color danger: "#B6403A"
    readonly property color dangerLight: "#FAEEEC"
    readonly property color online: "#588166"
    readonly property color hover: "#E7E7E2"
    readonly property color selected: accentLight
    readonly property color canvasDeep: "#C8E0F9"
    readonly property color canvasMuted: "#DCEBFC"
    readonly property color canvasWarm: "#F2F6FD"
    readonly property color messageOutgoing: "#FDEDEA"
    readonly property color messageIncoming: "#FFFFFF"
    readonly property color messageText: ink
    readonly property color glass: "#EBFFFFFF"

    readonly property int controlRadius: 6
    readonly property int rowRadius: 8
    readonly property int messageRadius: 14

    // The monospace family: Consolas where the system has it, otherwise DejaVu Sans Mono, which the
    // program's installation brings along.
    readonly property string monoFamily: Qt.fontFamilies().indexOf("Consolas") >= 0
        ? "Consolas" : "DejaVu Sans Mono"
}
