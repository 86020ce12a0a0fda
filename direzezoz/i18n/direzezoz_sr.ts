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
    <message>
        <source>Version</source>
        <translation>Verzija</translation>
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
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>This signature does not verify</source>
        <translation>Ovaj potpis se ne može verifikovati</translation>
    </message>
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
<context>
    <name>SignaturesPanel</name>
    <message>
        <source>Details</source>
        <translation>Detalji</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services reachable</source>
        <translation>Servisi za vremenski žig i opoziv su dostupni</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services unreachable: expect PAdES-B-LT</source>
        <translation>Servisi za vremenski žig i opoziv nisu dostupni: očekujte PAdES-B-LT</translation>
    </message>
    <message>
        <source>Time-stamping service unreachable: expect PAdES-B-LTV</source>
        <translation>Servis za vremenski žig nije dostupan: očekujte PAdES-B-LTV</translation>
    </message>
    <message>
        <source>Revocation service unreachable: expect PAdES-B-LT</source>
        <translation>Servis za proveru opoziva nije dostupan: očekujte PAdES-B-LT</translation>
    </message>
    <message>
        <source>Searching for tokens...</source>
        <translation>Traženje tokena...</translation>
    </message>
    <message>
        <source>New document</source>
        <translation>Novi dokument</translation>
    </message>
    <message>
        <source>No available tokens found</source>
        <translation>Nisu pronađeni dostupni tokeni</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>Proveri ponovo</translation>
    </message>
    <message>
        <source>How to connect a token?</source>
        <translation>Kako povezati token?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Greška</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Batch signing complete</source>
        <translation>Grupno potpisivanje završeno</translation>
    </message>
    <message>
        <source>not saved: signature level below LTV</source>
        <translation>nije sačuvano: nivo potpisa ispod LTV</translation>
    </message>
    <message>
        <source>not saved: signing error</source>
        <translation>nije sačuvano: greška pri potpisivanju</translation>
    </message>
</context>
<context>
    <name>CertificateCard</name>
    <message>
        <source>Sign</source>
        <translation>Potpiši</translation>
    </message>
    <message>
        <source>Valid until </source>
        <translation>Važi do </translation>
    </message>
    <message>
        <source>Token was disconnected. Reconnect the token and try again.</source>
        <translation>Token je isključen. Ponovo povežite token i pokušajte ponovo.</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Greška pri potpisivanju</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN je zaključan</translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Preostali pokušaji PIN-a: </translation>
    </message>
    <message>
        <source>Signature level reduced</source>
        <translation>Nivo potpisa snižen</translation>
    </message>
    <message>
        <source>Achieved level: </source>
        <translation>Postignuti nivo: </translation>
    </message>
    <message>
        <source>Reason:</source>
        <translation>Razlog:</translation>
    </message>
    <message>
        <source>Validation data unavailable</source>
        <translation>Validacioni podaci nedostupni</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Server za vreme nije dostupan</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Nije moguće dobiti lanac sertifikata</translation>
    </message>
    <message>
        <source>The signature is valid but may not contain all data for long-term verification.</source>
        <translation>Potpis je validan, ali možda ne sadrži sve podatke za dugotrajnu verifikaciju.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sačuvaj</translation>
    </message>
    <message>
        <source>Stamp</source>
        <translation>Pečat</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Potpis</translation>
    </message>
</context>
<context>
    <name>SigningService</name>
    <message>
        <source>File not loaded</source>
        <translation>Fajl nije učitan</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN je zaključan</translation>
    </message>
    <message>
        <source>Certificate expired</source>
        <translation>Sertifikat je istekao</translation>
    </message>
    <message>
        <source>Certificate is not yet valid</source>
        <translation>Sertifikat još nije važeći</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Server za vreme nije dostupan</translation>
    </message>
    <message>
        <source>PDF processing error</source>
        <translation>Greška pri obradi PDF-a</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Nije moguće dobiti lanac sertifikata</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Greška pri potpisivanju</translation>
    </message>
    <message>
        <source>Initialization error: </source>
        <translation>Greška pri inicijalizaciji: </translation>
    </message>
    <message>
        <source>Token search error: </source>
        <translation>Greška pri traženju tokena: </translation>
    </message>
    <message>
        <source>Certificate loading error: </source>
        <translation>Greška pri učitavanju sertifikata: </translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Greška: </translation>
    </message>
    <message>
        <source>PDF processing error: </source>
        <translation>Greška pri obradi PDF-a: </translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Preostali pokušaji PIN-a: </translation>
    </message>
    <message>
        <source>Signing blocked</source>
        <translation>Potpisivanje blokirano</translation>
    </message>
    <message>
        <source>Save signed PDF</source>
        <translation>Sačuvaj potpisani PDF</translation>
    </message>
</context>
<context>
    <name>SuccessSnackbar</name>
    <message>
        <source>Document signed!</source>
        <translation>Dokument potpisan!</translation>
    </message>
    <message>
        <source>It was automatically saved</source>
        <translation>Automatski je sačuvan</translation>
    </message>
    <message>
        <source>It was saved</source>
        <translation>Sačuvan je</translation>
    </message>
</context>
<context>
    <name>BatchService</name>
    <message>
        <source>Select certificate</source>
        <translation>Izaberite sertifikat</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::BatchDetailsDialog</name>
    <message>
        <source>not signed: the batch stopped before this file</source>
        <translation>nije potpisan: paket je zaustavljen pre ove datoteke</translation>
    </message>
    <message>
        <source>saved as %1</source>
        <translation>sačuvan kao %1</translation>
    </message>
    <message>
        <source>not saved: only %1 was reached (%2)</source>
        <translation>nije sačuvan: dostignut je samo nivo %1 (%2)</translation>
    </message>
    <message>
        <source>not signed: %1</source>
        <translation>nije potpisan: %1</translation>
    </message>
    <message>
        <source>not signed, the batch stopped: %1</source>
        <translation>nije potpisan, paket je zaustavljen: %1</translation>
    </message>
    <message>
        <source>Batch signing details</source>
        <translation>Detalji paketnog potpisivanja</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiraj</translation>
    </message>
    <message>
        <source>Save as text…</source>
        <translation>Sačuvaj kao tekst…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zatvori</translation>
    </message>
    <message>
        <source>batch signing report</source>
        <translation>izveštaj o paketnom potpisivanju</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Tekstualne datoteke (*.txt)</translation>
    </message>
    <message>
        <source>The list could not be saved: %1</source>
        <translation>Lista nije mogla biti sačuvana: %1</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::PinDialog</name>
    <message>
        <source>Token PIN</source>
        <translation>PIN tokena</translation>
    </message>
    <message>
        <source>Enter the PIN of %1</source>
        <translation>Unesite PIN za %1</translation>
    </message>
    <message>
        <source>The PIN was wrong. Try again.</source>
        <translation>PIN nije ispravan. Pokušajte ponovo.</translation>
    </message>
    <message>
        <source>Attempts left: %1</source>
        <translation>Preostalo pokušaja: %1</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Potpiši</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>Enter the PIN of %1 on the reader's PIN pad.</source>
        <translation>Unesite PIN za %1 na tastaturi čitača.</translation>
    </message>
</context>
<context>
    <name>PdfViewer</name>
    <message>
        <source>This document cannot be shown: %1.</source>
        <translation>Ovaj dokument ne može da se prikaže: %1.</translation>
    </message>
    <message>
        <source>Page %1 could not be displayed.</source>
        <translation>Stranica %1 nije mogla da se prikaže.</translation>
    </message>
    <message>
        <source>not a PDF the viewer can read</source>
        <translation>ovo nije PDF koji pregledač može da pročita</translation>
    </message>
    <message>
        <source>the document needs a password to be shown</source>
        <translation>za prikaz dokumenta potrebna je lozinka</translation>
    </message>
    <message>
        <source>the document has no pages the viewer can find</source>
        <translation>dokument nema stranica koje pregledač može da pronađe</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>Zoom out (Ctrl+Minus)</source>
        <translation>Umanji (Ctrl+minus)</translation>
    </message>
    <message>
        <source>Zoom in (Ctrl+Plus)</source>
        <translation>Uvećaj (Ctrl+plus)</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>Po širini</translation>
    </message>
    <message>
        <source>Fit the page width to the window (Ctrl+0)</source>
        <translation>Prilagodi širinu stranice prozoru (Ctrl+0)</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Stranica %1 od %2</translation>
    </message>
</context>
</TS>
