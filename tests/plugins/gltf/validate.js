// Runs the glTF validator over the files named on the command line and
// prints one line per file: the file, the number of errors, the number of
// warnings, then the code of every error and warning (separated by spaces).
// The validator's folder is the first argument.
const path = require('path');
const fs = require('fs');
const validator = require(path.resolve(process.argv[2], 'node_modules', 'gltf-validator'));

async function main() {
    for (const file of process.argv.slice(3)) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 0,
            externalResourceFunction: (uri) => new Promise((resolve, reject) => {
                fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)),
                            (err, data) => err ? reject(err.toString()) : resolve(new Uint8Array(data)));
            }),
        });
        const codes = report.issues.messages.filter((m) => m.severity <= 1)
                          .map((m) => m.code + '@' + m.pointer);
        console.log([file, report.issues.numErrors, report.issues.numWarnings].concat(codes).join('\t'));
    }
}
main().catch((e) => { console.error(String(e)); process.exit(1); });
