<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr_Latn_RS">
<context>
    <name>velmora::direzezoz::HomeScreen</name>
    <message>
        <source>Certificates</source>
        <translation>Sertifikati</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Nazad</translation>
    </message>
</context>
<context>
    <name>DropZonePanel</name>
    <message>
        <source>Loading error</source>
        <translation>Greška pri učitavanju</translation>
    </message>
    <message>
        <source>File must be in PDF format</source>
        <translation>Fajl mora biti u PDF formatu</translation>
    </message>
    <message>
        <source>Drop file here</source>
        <translation>Pustite fajl ovde</translation>
    </message>
    <message>
        <source>Click to select or drag a file here</source>
        <translation>Kliknite za izbor ili prevucite fajl ovde</translation>
    </message>
    <message>
        <source>Document is loading</source>
        <translation>Dokument se učitava</translation>
    </message>
    <message>
        <source>Click to select another file</source>
        <translation>Kliknite za izbor drugog fajla</translation>
    </message>
    <message>
        <source>Signing document...</source>
        <translation>Potpisujemo dokument...</translation>
    </message>
    <message>
        <source>Signing documents...</source>
        <translation>Potpisivanje dokumenata...</translation>
    </message>
    <message>
        <source>No valid certificate</source>
        <translation>Nema važećeg sertifikata</translation>
    </message>
    <message>
        <source>PDF documents</source>
        <translation>PDF dokumenti</translation>
    </message>
    <message>
        <source>Signing several files at once is not available yet</source>
        <translation>Potpisivanje više fajlova odjednom još nije dostupno</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>Load a document for signing in the field on the left</source>
        <translation>Učitajte dokument za potpis u polju levo</translation>
    </message>
    <message>
        <source>Document signed:</source>
        <translation>Dokument potpisan:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Nepoznati potpisnik</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SignedBadge</name>
    <message>
        <source>Signed </source>
        <translation>Potpisano </translation>
    </message>
</context>
</TS>
