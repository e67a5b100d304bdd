"""The plain-text source check: planted QML files in a temporary folder, each run through
scripts/check-plain-text, which must fail on a Text or Label that shows an outside value without
`textFormat: Text.PlainText` and pass the texts the program writes itself."""
import os
import subprocess
import sys

import pytest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-plain-text')


def run_check(folder, source):
    path = folder / 'Planted.qml'
    path.write_text(source, encoding='utf-8')
    result = subprocess.run([sys.executable, CHECK, str(folder)], capture_output=True, text=True)
    return result.returncode, result.stdout


FAILING = {
    'a model role': '''
import QtQuick
Item {
    Text {
        width: 10
        text: model.displayName
    }
}''',
    'a label with a format other than plain': '''
import QtQuick.Controls
Label { text: model.title; textFormat: Text.AutoText }''',
    'a name filled into a text': '''
Item {
    Text {
        text: Strings.deleteContactBody
            .arg(root.name)
    }
}''',
    'a block binding': '''
Text {
    text: {
        return row.preview
    }
}''',
    'the format set only on a child': '''
Text {
    text: model.displayName
    Text { textFormat: Text.PlainText }
}''',
    'a qualified label': '''
import QtQuick.Controls as C
C.Label { text: peer.title }''',
}

PASSING = {
    'plain text': '''
Text {
    text: model.displayName
    textFormat: Text.PlainText
}''',
    'texts of the program': '''
Column {
    Text { text: Strings.chooseChat }
    Label { text: "Halvo" + Strings.tagline }
    Text { text: qsTr("Today") }
}''',
    'a commented-out text': '''
Item {
    // Text { text: model.displayName }
    /* Label { text: model.title } */
}''',
    'other elements': '''
Item {
    TextField { text: model.draft }
    property int format: Text.RichText
}''',
    'plain text before the binding, on one line': '''
Label { textFormat: Text.PlainText; text: model.title; elide: Text.ElideRight }''',
}


@pytest.mark.parametrize('case', sorted(FAILING))
def test_an_outside_value_without_plain_text_fails(tmp_path, case):
    code, output = run_check(tmp_path, FAILING[case])
    assert code == 1, output
    assert 'Planted.qml:' in output


@pytest.mark.parametrize('case', sorted(PASSING))
def test_plain_or_own_texts_pass(tmp_path, case):
    code, output = run_check(tmp_path, PASSING[case])
    assert code == 0, output


def test_the_finding_names_the_line(tmp_path):
    _, output = run_check(tmp_path, FAILING['a model role'])
    assert 'Planted.qml:6: Text shows "model.displayName"' in output
