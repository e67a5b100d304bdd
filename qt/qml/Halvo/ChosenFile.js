.pragma library
// What a file dialog hands back, as the file: URL of the chosen local path. Qt 6.4's Quick
// FileDialog answers with a bare path (no scheme) once its name field has been edited, and the
// model takes only file: URLs of this computer. A URL with a scheme passes as it is; a bare
// absolute path becomes the file: URL of that path, every segment percent-encoded, so a "#",
// "?" or "%" in a typed name stays part of the name. Anything else (a relative or "//" path, text
// that is not UTF-8) passes as it is, for the model to refuse.
function localUrl(chosen) {
    const text = chosen.toString()
    if (!text.startsWith("/") || text.startsWith("//"))
        return chosen
    try {
        const path = decodeURIComponent(text)
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    } catch (error) {
        return chosen
    }
}

// The last segment of a file: URL's path, decoded: the file's name as a person reads it ("#" and
// all). Empty when there is none or it is not UTF-8.
function nameOf(url) {
    const text = url.toString()
    if (!text.startsWith("file:"))
        return ""
    try {
        return decodeURIComponent(text.substring(text.lastIndexOf("/") + 1))
    } catch (error) {
        return ""
    }
}

// The name a person typed into Qt 6.4's own dialog, which hands it back as a bare path; empty for
// a URL with a scheme (a file or folder chosen from the list, a file the program proposed) and
// for anything else.
function typedName(chosen) {
    const text = chosen.toString()
    if (!text.startsWith("/") || text.startsWith("//"))
        return ""
    return nameOf(localUrl(chosen))
}

// The file: URL of the file named `name` in the folder at the file: URL `folder`; the name is
// percent-encoded whole, so a "#", "?" or "%" in it stays part of the name.
function inFolder(folder, name) {
    const text = folder.toString()
    return (text.endsWith("/") ? text : text + "/") + encodeURIComponent(name)
}
