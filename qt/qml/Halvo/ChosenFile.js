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
