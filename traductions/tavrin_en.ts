<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
<context>
    <name>QFileDialog</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>puis marquer les côtés dans le sens horaire </source>
        <translation>then mark the sides clockwise </translation>
    </message>
    <message>
        <source>Fermer</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Enregistrer rapide</source>
        <translation>Quick save</translation>
    </message>
    <message>
        <source>Charger image jpg</source>
        <translation>Load JPEG image</translation>
    </message>
    <message>
        <source>Enregistrer sous ...</source>
        <translation>Save as ...</translation>
    </message>
    <message>
        <source>Redresser1</source>
        <translation>Straighten1</translation>
    </message>
    <message>
        <source>Aide pour redressage manuel</source>
        <translation>Manual straightening help</translation>
    </message>
    <message>
        <source>Recharger</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>Recadrer</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>Revenir</source>
        <translation>Revert</translation>
    </message>
    <message>
        <source>Redresser2</source>
        <translation>Straighten2</translation>
    </message>
    <message>
        <source>Redresser3</source>
        <translation>Straighten3</translation>
    </message>
    <message>
        <source>Redresser</source>
        <translation>Straighten</translation>
    </message>
    <message>
        <source>Proportions réelles</source>
        <translation>True proportions</translation>
    </message>
    <message>
        <source>Enregistré : %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>Trouver le cadre</source>
        <translation>Find the frame</translation>
    </message>
    <message>
        <source>Place le cadre sur la feuille photographiée (Ctrl+T)</source>
        <translation>Places the frame on the photographed sheet (Ctrl+T)</translation>
    </message>
    <message>
        <source>à l&apos;ouverture</source>
        <translation>on opening</translation>
    </message>
    <message>
        <source>Trouve le cadre de chaque photo chargée</source>
        <translation>Finds the frame of each photo loaded</translation>
    </message>
</context>
<context>
    <name>Tavrin</name>
    <message>
        <source>Dessinez à main levée le cadre polygonal qui deviendra un rectangle.<byte value="xd"/>Commencer par le coin haut-gauche, tourner dans le sens horaire,<byte value="xd"/>Et terminer par un double clic sur le premier point.<byte value="xd"/><byte value="xd"/>Puis cliquer sur Redresser.<byte value="xd"/>On peut ensuite enregistrer le résultat sous le nom image-modifiée.jpg (Enregistrer rapide)<byte value="xd"/>ou choisir le nom (Enregistrer sous...).<byte value="xd"/><byte value="xd"/>Si l&apos;image est trop grande pour être affichée en entier, vous travaillez sur une copie réduite ;<byte value="xd"/>L&apos;image en vraie grandeur est en dessous, et c&apos;est bien celle-ci qui sera enregistée.</source>
        <translation>Draw freehand the polygonal frame that will become a rectangle.<byte value="xd"/>Start at the top left corner, go round clockwise,<byte value="xd"/>And finish with a double click on the first point.<byte value="xd"/><byte value="xd"/>Then click Straighten.<byte value="xd"/>You can then save the result as image-modifiee.jpg (Quick save)<byte value="xd"/>or choose the name (Save as ...).<byte value="xd"/><byte value="xd"/>If the picture is too large to be shown whole, you work on a reduced copy;<byte value="xd"/>The full-size picture is underneath, and that is the one that will be saved.</translation>
    </message>
    <message>
        <source>« %1 » est la photo chargée : l&apos;enregistrer ici remplace la photo d&apos;origine par le résultat.<byte value="xd"/>Remplacer la photo d&apos;origine ?</source>
        <translation>“%1” is the photo loaded: saving here replaces the original photo with the result.<byte value="xd"/>Replace the original photo?</translation>
    </message>
    <message>
        <source>Enregistrer le résultat ?</source>
        <translation>Save the result?</translation>
    </message>
    <message>
        <source>Oui</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Non</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Images jpg</source>
        <translation>JPEG images</translation>
    </message>
    <message>
        <source>Image jpg</source>
        <translation>JPEG image</translation>
    </message>
    <message>
        <source>Image png</source>
        <translation>PNG image</translation>
    </message>
    <message>
        <source>Image tiff</source>
        <translation>TIFF image</translation>
    </message>
    <message>
        <source>Toutes les images</source>
        <translation>All images</translation>
    </message>
</context>
</TS>
