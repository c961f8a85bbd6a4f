import QtQuick
import Tilmora

// The team's invitation limited to one farm (give it `premisesId` and
// `farmName`): the person joins the organization with the chosen role on this
// farm only, and the farm's default-role rule picks the first choice.
InviteMemberSheet {}
